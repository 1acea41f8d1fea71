// A process as the roster's tracker sees it, answered from /proc through
// the process's descriptor (Process.h).
#pragma once

#include <memory>

#include "linux/process/Process.h"
#include "linux/roster/tracker/Candidate.h"

namespace BPrivate {

class LinuxProcess : public Candidate {
public:
	explicit LinuxProcess(std::shared_ptr<Process> process);

	const std::shared_ptr<Process>& Held() const { return fProcess; }
	// The process behind a view that this platform made.
	static const std::shared_ptr<Process>& Of(const Candidate& view);

	pid_t Pid() const override;
	uint64 StartTime() const override;
	bool HasEnded() const override;
	bool Executable(FileId& id) const override;
	bool Identify(const std::string& path, FileId& id) const override;
	bool ReadIds(UserIds& ids) const override;
	bool ReadName(std::string& name) const override;
	std::string CommandLine() const override;
	bool ReadAuxiliaryVector(std::string& vector) const override;
	bool ReadParent(std::shared_ptr<Candidate>* parent) const override;
	PidFileSays ReadPidFile(const std::string& path, const UserIds& ids)
		const override;
	bool ReadFlags(uint32& flags) const override;

private:
	std::shared_ptr<Process> fProcess;
};

}
