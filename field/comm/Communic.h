#pragma once
// The link to the installation: Modbus RTU client, communication thread, serial ports and
// the communication log.
#include "field/comm/ComPorts.h"
#include "field/comm/CommLog.h"
#include "field/comm/CommThread.h"
#include "field/comm/ModbusClient.h"
