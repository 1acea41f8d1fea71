// Type codes of message fields.
#ifndef _TYPE_CONSTANTS_H
#define _TYPE_CONSTANTS_H

enum {
	B_INT32_TYPE = 'LONG',
	B_STRING_TYPE = 'CSTR'
};

#endif
