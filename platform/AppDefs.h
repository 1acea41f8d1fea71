// Message codes of the Application Kit.
#ifndef _APP_DEFS_H
#define _APP_DEFS_H

enum {
	B_QUIT_REQUESTED = '_QRQ',
	B_MESSAGE_NOT_UNDERSTOOD = '_NUN',
	B_SOME_APP_LAUNCHED = 'BRAS',
	B_SOME_APP_QUIT = 'BRAQ'
};

#endif
