// Which messages the daemon handles itself and which reach the platform's
// default handling. A sender that asks for a reply shows the difference:
// the default handling answers B_MESSAGE_NOT_UNDERSTOOD.
#include "Fixture.h"

#include <AppDefs.h>
#include <Messenger.h>

#include <functional>

namespace {

struct DispatchCase {
	const char* name;
	// A function rather than a finished message, because the net_server team exists only once the
	// test body has launched it, after the case table was built.
	std::function<BMessage(team_id netserver)> message;
	bool reachesBase;
};

void
PrintTo(const DispatchCase& dispatchCase, std::ostream* os)
{
	*os << dispatchCase.name;
}

BMessage
Notice(uint32 what, const char* signature, team_id team)
{
	BMessage notice(what);
	// With a null signature the field is left out altogether, which differs from sending an empty
	// string.
	if (signature != nullptr)
		notice.AddString("be:signature", signature);
	notice.AddInt32("be:team", team);
	return notice;
}

class DispatchTest : public DaemonTest,
	public testing::WithParamInterface<DispatchCase> {
};

}


TEST_P(DispatchTest, OnlyUnknownCodesReachTheBaseClass)
{
	// ForceCycle needs a running net_server: with none to ask, the daemon exits with status 1 and
	// would take the test process with it.
	team_id netserver = LaunchNetserver({kMegabyte});
	ScriptLaunchesNetserver(kMegabyte);
	team_id sender = fWorld.Launch("application/x-vnd.test-sender", {});
	fWorld.At(1 * kSecond, [&] {
		BMessage message = GetParam().message(netserver);
		// The second argument makes the sender's team the reply target, so an answer from the
		// default handling is recorded as a delivery to that team.
		BMessenger(kAppSignature).SendMessage(&message,
			BMessenger(nullptr, sender));
	});
	QuitAt(2 * kSecond);

	RunApp();

	int replies = 0;
	for (const Sim::Delivery& delivery : fWorld.Deliveries()) {
		// ForceCycle also delivers a quit request to net_server, so counting every delivery would
		// see a reply that was never sent.
		if (delivery.team == sender) {
			EXPECT_EQ(delivery.what, uint32(B_MESSAGE_NOT_UNDERSTOOD));
			replies++;
		}
	}
	EXPECT_EQ(replies, GetParam().reachesBase ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Dispatch, DispatchTest, testing::Values(
	DispatchCase{"UnknownCode", [](team_id) { return BMessage('zzzz'); },
		true},
	DispatchCase{"UnknownCodeWithFields", [](team_id team) {
		// The fields match those of a real net_server notice and only the code is unknown, so
		// fields alone must not get a message handled.
		return Notice('BRAT', kNetserverSignature, team); }, true},
	DispatchCase{"PollTick", [](team_id) { return BMessage(kPollTick); },
		false},
	DispatchCase{"ForceCycle", [](team_id) { return BMessage(kForceCycle); },
		false},
	DispatchCase{"NetserverLaunched", [](team_id team) {
		return Notice(B_SOME_APP_LAUNCHED, kNetserverSignature, team); },
		false},
	DispatchCase{"NetserverQuit", [](team_id team) {
		return Notice(B_SOME_APP_QUIT, kNetserverSignature, team); }, false},
	DispatchCase{"OtherAppLaunched", [](team_id) {
		return Notice(B_SOME_APP_LAUNCHED, "application/x-vnd.other", 7); },
		false},
	DispatchCase{"OtherAppQuit", [](team_id) {
		return Notice(B_SOME_APP_QUIT, "application/x-vnd.other", 7); },
		false},
	DispatchCase{"NoticeWithoutSignature", [](team_id team) {
		return Notice(B_SOME_APP_QUIT, nullptr, team); }, false}),
	[](const testing::TestParamInfo<DispatchCase>& test) {
		return std::string(test.param.name);
	});
