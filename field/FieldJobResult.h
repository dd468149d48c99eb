#pragma once
#include <cstdint>

// The result of a field job: 0 success; otherwise the failing step (counted from 1) in the
// upper 16 bits and its TCommResult in the lower 16. Pages show it as "%04X-%04X".
using TFieldJobResult = uint32_t;
