// The listing of a file's resources, as listres prints it:
//
//	'MIMS' 1 "BEOS:APP_SIG" 34 bytes
//		"application/x-vnd.example"
//	'APPF' 1 "BEOS:APP_FLAGS" 4 bytes
//		B_SINGLE_LAUNCH | B_BACKGROUND_APP
//
// One line per resource (type, id, name, size), then for the known types
// the value, indented: strings quoted with C escapes, flags by constant
// name, each part of a version record with its fields and descriptions.
#pragma once

#include <string>
#include <vector>

#include "linux/resources/ByteOrder.h"
#include "linux/resources/ResourceReader.h"

namespace BPrivate {

std::string ListResources(const std::vector<Resource>& resources,
	ByteOrder order);

}
