// send-message's exit statuses, in a boot volume where no application runs.
#include "BootVolumeTest.h"


class SendMessageTest : public BootVolumeTest {
};


TEST_F(SendMessageTest, SendMessageToolReportsMissingApplication)
{
	EXPECT_EQ(Run({SEND_MESSAGE_PATH, "application/x-vnd.nobody-here", "dbg1"}),
		1);
	EXPECT_EQ(Run({SEND_MESSAGE_PATH, "application/x-vnd.Be-NETS", "toolong"}),
		2);
}
