// Messengers as the kit makes them: addressed through the backend by
// signature or team, and delivered either to their own application's queue
// or through the backend to another team.
#include <gtest/gtest.h>

#include <AppDefs.h>
#include <Application.h>
#include <Messenger.h>

#include <string>
#include <vector>

#include "FakeBackend.h"

namespace {

const char* const kSelfSignature = "application/x-vnd.test-self";
const char* const kOtherSignature = "application/x-vnd.test-other";
const char* const kMissingSignature = "application/x-vnd.test-missing";
const team_id kOtherTeam = 20;
// Not entered in the machine's table, so the backend reports this team as not running.
const team_id kEndedTeam = 21;

class MessengerTest : public testing::Test {
protected:
	MessengerTest()
		:
		fMachine(Fake::Machine::Reset())
	{
		fMachine.applications[kOtherSignature] = kOtherTeam;
	}

	Fake::Machine& fMachine;
};

// One case: the signature (null for none) and team (-1 for none) given to the messenger, then the
// status and team expected from it.
struct Addressing {
	const char* name;
	const char* signature;
	team_id team;
	status_t result;
	team_id target;
};

// Found by googletest through the argument's namespace, so a failing case prints its name instead
// of its raw bytes.
void
PrintTo(const Addressing& addressing, std::ostream* os)
{
	*os << addressing.name;
}

// An application that notes the codes of the messages it handles.
class RecordingApp : public BApplication {
public:
	RecordingApp()
		:
		BApplication(kSelfSignature)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		fReceived.push_back(message->what);
	}

	std::vector<uint32> fReceived;
};

class AddressingTest : public MessengerTest,
	public testing::WithParamInterface<Addressing> {
};

}


TEST_P(AddressingTest, ReachesOnlyTheRunningApplicationNamed)
{
	const Addressing& row = GetParam();
	// No row expects B_ERROR, so a constructor that left the status unwritten would fail each
	// case.
	status_t result = B_ERROR;
	BMessenger messenger(row.signature, row.team, &result);
	EXPECT_EQ(result, row.result);
	EXPECT_EQ(messenger.Team(), row.target);
	EXPECT_EQ(messenger.IsValid(), row.result == B_OK);
}

// A signature and a team given together must agree: an unknown signature with a running team is a
// mismatch, not a bad team.
INSTANTIATE_TEST_SUITE_P(Messenger, AddressingTest, testing::Values(
	Addressing{"Signature", kOtherSignature, -1, B_OK, kOtherTeam},
	Addressing{"SignatureAndItsTeam", kOtherSignature, kOtherTeam, B_OK,
		kOtherTeam},
	Addressing{"SignatureAndAnotherTeam", kOtherSignature, kEndedTeam,
		B_MISMATCHED_VALUES, -1},
	Addressing{"UnknownSignature", kMissingSignature, -1, B_BAD_TEAM_ID, -1},
	Addressing{"UnknownSignatureAndATeam", kMissingSignature, kOtherTeam,
		B_MISMATCHED_VALUES, -1},
	Addressing{"Team", nullptr, kOtherTeam, B_OK, kOtherTeam},
	Addressing{"EndedTeam", nullptr, kEndedTeam, B_BAD_TEAM_ID, -1},
	Addressing{"Nothing", nullptr, -1, B_BAD_TEAM_ID, -1}),
	[](const testing::TestParamInfo<Addressing>& test) {
		// Becomes part of the test's name, so the row names keep to letters and have no spaces.
		return std::string(test.param.name);
	});


TEST_F(MessengerTest, OwnApplicationQueuesOtherTeamsGoThroughTheBackend)
{
	RecordingApp app;
	BMessage ping('ping');
	// Naming the app as the reply target is what the return team checked below goes with.
	ASSERT_EQ(BMessenger(kOtherSignature).SendMessage(&ping, &app), B_OK);
	ASSERT_EQ(BMessenger(kSelfSignature).SendMessage('self'), B_OK);

	// Two messages were sent but one delivery is recorded: the one to the own application did not
	// pass through the backend.
	ASSERT_EQ(fMachine.deliveries.size(), 1u);
	EXPECT_EQ(fMachine.deliveries[0].team, kOtherTeam);
	EXPECT_EQ(fMachine.deliveries[0].message.what, uint32('ping'));
	EXPECT_EQ(fMachine.deliveries[0].message.ReturnTeam(),
		fMachine.currentTeam);
	// Queued behind 'self', so the loop handles that first and then ends. Without it Run would
	// wait on an empty queue, where the fake backend aborts.
	app.PostMessage(B_QUIT_REQUESTED);
	app.Run();
	EXPECT_EQ(app.fReceived, std::vector<uint32>{'self'});
}
