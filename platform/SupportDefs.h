// Basic types of the platform.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <Errors.h>

// Short names for the fixed-width integers of stdint.h, and on them the signed status and time
// types and the unsigned type code.
typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef int32 status_t;
typedef int64 bigtime_t;
typedef uint32 type_code;
