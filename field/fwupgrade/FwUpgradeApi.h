#pragma once
/* The C interface of a firmware-upgrade component: a shared library that the program loads
 * from its own folder (FirmwareUpgradeLibraryName) and that writes firmware files into the
 * devices of an installation over the serial link. A maker's Linux build of its upgrade
 * library can be dropped in beside the program, provided it exports OvraFwUpgradeGetApi with
 * this interface; the program is not rebuilt.
 *
 * Rules of the interface:
 * - Plain C records, fixed-width integers, strings as NUL-terminated UTF-8. Each record starts
 *   with its size so that later versions can grow it; the layout is pinned by the asserts
 *   below.
 * - Create, Init, CleanUp and Destroy are called on the program's main thread, never while
 *   RunActionWithBooloaderVersion runs. RunActionWithBooloaderVersion is called on a worker
 *   thread of the program; the events are callbacks that the component calls on that same
 *   thread, from inside it. StopUpgrade comes from the main thread, also while
 *   RunActionWithBooloaderVersion runs on the worker (and may come just before it starts).
 * - Properties are given to Init, once per set-up, all at once.
 * - Init: 0 ready, 1 invalid port, 2 log folder missing, 3 working folder missing, 4 device
 *   description missing, 5 device description unreadable, 6 invalid IP address, 7 or more
 *   another failure.
 * - RunActionWithBooloaderVersion: 0 when the component handled the firmware: it then ends
 *   it with exactly one OnTraceActivity whose result is Success or Error (also after
 *   StopUpgrade), and reports progress with currentPack counting from 1 to totalPack.
 *   Otherwise 1 part id not found, 2 port cannot be opened, 3 mismatched firmware version,
 *   4 wrong part id, 5 or more another failure; no event follows a non-zero result.
 * - The serial port is opened only while RunActionWithBooloaderVersion runs.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OVRA_FWUPGRADE_ABI_VERSION 1u

/* Results of an OnTraceActivity event. */
enum {
  OvraFwTraceInfo = 1,
  OvraFwTraceError = 2,
  OvraFwTraceSuccess = 3
};

typedef struct OvraFwUpgradeProperties {
  uint32_t StructSize;
  int32_t MediaType;    /* 0: serial link */
  int32_t CommPort;     /* the port's number, for the log ("COM5" gives 5, else 1) */
  int32_t BaudRate;     /* 38400 */
  int32_t Parity;       /* 0: none */
  int32_t ProtocolMode; /* 1: Modbus RTU */
  int32_t Logging;      /* 1: the component writes its log into PathLogging */
  const char* CommPortPath;   /* the serial device to open ("/dev/ttyUSB0", a pseudo-terminal) */
  const char* FileXMLConf;    /* the device description file that comes with the component */
  const char* PathLogging;
  const char* PathCommonApplicationData;
  const char* UICulture;      /* the user-interface language id ("en") */
} OvraFwUpgradeProperties;

typedef void (*OvraFwProgressEvent)(void* context, int32_t currentPack, int32_t totalPack);
typedef void (*OvraFwTraceEvent)(void* context, const char* description, int32_t result);

typedef struct OvraFwUpgradeEvents {
  uint32_t StructSize;
  void* Context; /* handed back to every event */
  OvraFwProgressEvent OnProgressPackUpgrade;
  OvraFwTraceEvent OnTraceActivity;
} OvraFwUpgradeEvents;

/* One firmware to write. */
typedef struct OvraFwUpgradeAction {
  uint32_t StructSize;
  uint8_t IdFrw;            /* part id of the component */
  uint8_t InterfaceAddress; /* 248 */
  uint8_t DeviceAddress;
  uint8_t Reserved;
  uint16_t ObjectCode;
  uint16_t Reserved2;
  const char* CurrentAppVersion;        /* "1.4.2" */
  const char* CurrentBootLoaderVersion; /* "1.0.0", "0.0.0" when not known */
  const char* PathHEX;                  /* the firmware file */
} OvraFwUpgradeAction;

typedef struct OvraFwUpgradeApi {
  uint32_t StructSize;
  uint32_t AbiVersion; /* OVRA_FWUPGRADE_ABI_VERSION */
  void* (*Create)(void);          /* a new upgrader object, NULL when out of memory */
  void (*Destroy)(void* upgrader);
  int32_t (*Init)(void* upgrader, const OvraFwUpgradeProperties* properties, const OvraFwUpgradeEvents* events);
  int32_t (*RunActionWithBooloaderVersion)(void* upgrader, const OvraFwUpgradeAction* action);
  int32_t (*StopUpgrade)(void* upgrader); /* non-zero when a run was told to stop */
  int32_t (*CleanUp)(void* upgrader);     /* non-zero on success */
} OvraFwUpgradeApi;

/* The one exported entry point. */
typedef const OvraFwUpgradeApi* (*OvraFwUpgradeGetApiFunction)(void);
#define OVRA_FWUPGRADE_ENTRY_POINT "OvraFwUpgradeGetApi"
/* The file the program loads from its own folder. */
#define OVRA_FWUPGRADE_LIBRARY_NAME "OvraFwUpgrade.so"

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(void*) == 8, "the interface is laid out for 64-bit systems");
static_assert(offsetof(OvraFwUpgradeProperties, CommPortPath) == 32 && sizeof(OvraFwUpgradeProperties) == 72);
static_assert(offsetof(OvraFwUpgradeEvents, Context) == 8 && sizeof(OvraFwUpgradeEvents) == 32);
static_assert(offsetof(OvraFwUpgradeAction, ObjectCode) == 8 && offsetof(OvraFwUpgradeAction, CurrentAppVersion) == 16 &&
              sizeof(OvraFwUpgradeAction) == 40);
static_assert(offsetof(OvraFwUpgradeApi, Create) == 8 && sizeof(OvraFwUpgradeApi) == 56);
#endif
