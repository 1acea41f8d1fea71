// Message codes of the Application Kit.
#pragma once

enum {
	B_QUIT_REQUESTED = '_QRQ',
	B_MESSAGE_NOT_UNDERSTOOD = '_NUN',
	B_SOME_APP_LAUNCHED = 'BRAS',
	B_SOME_APP_QUIT = 'BRAQ'
};
