// Root of the Application Kit's class chain.
#pragma once

class BArchivable {
public:
	BArchivable();
	virtual ~BArchivable();
};
