// Root of the Application Kit's class chain.
#ifndef _ARCHIVABLE_H
#define _ARCHIVABLE_H

class BArchivable {
public:
	BArchivable();
	virtual ~BArchivable();
};

#endif
