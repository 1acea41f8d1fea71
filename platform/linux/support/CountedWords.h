// Words about things that may come by the thousand (second servers, other
// users' runs of a table program): the first of each kind is said in full,
// the others of its kind are counted, and the count is said at most once a
// minute, as "and 1,999 more like it". The decision alone: the caller
// gives the time and writes what is returned.
#pragma once

#include <OS.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace BPrivate {

// 1999 as "1,999".
std::string Thousands(size_t count);

class CountedWords {
public:
	static const bigtime_t kInterval = 60000000;

	// One more thing of `kind` at `now`: the lines to say now, `first`
	// when it is the first of its kind, otherwise a count once one is due.
	// `like` says what the others are, for the count's line.
	std::vector<std::string> Say(const std::string& kind,
		const std::string& first, const std::string& like, bigtime_t now);
	// The counts due by `now`.
	std::vector<std::string> Due(bigtime_t now);
	// When the next count falls due; none while nothing is counted.
	std::optional<bigtime_t> NextDue() const;

	// "and 1,999 more like it: LIKE"
	static std::string CountLine(size_t count, const std::string& like);

private:
	struct Kind {
		std::string like;
		bigtime_t saidAt = 0;
		size_t counted = 0;
	};

	std::map<std::string, Kind> fKinds;
};

}
