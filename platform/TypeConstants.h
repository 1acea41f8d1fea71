// Type codes of message fields.
#pragma once

enum {
	B_INT32_TYPE = 'LONG',
	B_STRING_TYPE = 'CSTR'
};
