// A daemon on the simulated platform, with its standard output and error
// captured.
#pragma once

#include <gtest/gtest.h>

#include <SimWorld.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "App.h"

int VarnockMain(int argc, char** argv);

using Sim::kMegabyte;
using Sim::kSecond;

class DaemonTest : public testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	// Runs the daemon's main with these arguments until the quit request
	// that QuitAt scheduled; returns main's result.
	int RunMain(std::vector<std::string> arguments = {});
	// Runs an App with this limit until the scheduled quit request.
	void RunApp(int maxMegabytes = 80);

	void QuitAt(bigtime_t when);
	// Sends a message to the daemon as another application would.
	static void SendToDaemon(uint32 what);

	team_id LaunchNetserver(std::vector<uint32> areaRam);
	// Makes the start-up script launch a net_server with this RAM, at once
	// or after a delay; returns a slot that receives the new team.
	team_id* ScriptLaunchesNetserver(uint32 ram, bigtime_t delay = 0);

	std::string Out() const { return fOut.str(); }
	std::string Err() const { return fErr.str(); }
	int Count(const std::string& text) const;
	// Gives back the real streams, for death tests whose child must write
	// to the real standard error.
	void ReleaseStreams();

	static std::string Report(team_id team, int32 areaCount, uint64 total,
		int32 imageCount = 1);

	Sim::World& fWorld = Sim::World::Get();
	static const char* const kNetscript;

private:
	std::ostringstream fOut;
	std::ostringstream fErr;
	std::streambuf* fRealOut = nullptr;
	std::streambuf* fRealErr = nullptr;
	team_id fScriptTeam = -1;
};
