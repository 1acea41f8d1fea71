// The checker's host: the files, pid files and processes of this machine,
// read through the platform as the daemon reads them.
#pragma once

#include "Check.h"

class LinuxCheckHost : public CheckHost {
public:
	BPrivate::TrustedPath Open(const std::string& path,
		BPrivate::TrustedPath::Kind kind) override;
	std::shared_ptr<const BPrivate::SignatureTable> ReadTable(
		const BPrivate::TrustedPath& file, const std::string& path,
		std::string& refusal) override;
	BPrivate::PidFile ReadPidFile(const std::string& path) override;
	RunState StateOf(const std::string& path) override;
	std::vector<pid_t> Pids() override;
	std::shared_ptr<BPrivate::Candidate> OpenProcess(pid_t pid) override;
	std::string UserName(uid_t user) override;
	uid_t User() override;
	std::vector<std::string> InstancesWithTables() override;
	bigtime_t RunTime(uint64 startTime) override;
	std::optional<BPrivate::FoundPidFile> FindPidFile(
		const std::vector<pid_t>& pids) override;
	bool ReadText(const std::string& path, std::string& text,
		int& error) override;
};
