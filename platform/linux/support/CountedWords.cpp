/*
 * Says the first message of a kind at once and only counts later ones, until a line with their
 * number falls due kInterval after that kind last spoke.
 */
#include "linux/support/CountedWords.h"

namespace BPrivate {

namespace {

// 1999 as "1,999".
std::string
Thousands(size_t count)
{
	// Going from the right keeps the positions still to come valid: 1234567 gets a comma at 4,
	// then at 1.
	std::string digits = std::to_string(count);
	// A comma as a character: gcc 12 at -O3 takes the insertion of a
	// literal for a copy that overlaps (-Wrestrict).
	for (size_t at = digits.size(); at > 3; at -= 3)
		digits.insert(at - 3, 1, ',');
	return digits;
}

}


std::vector<std::string>
CountedWords::Say(const std::string& kind, const std::string& first,
	const std::string& like, bigtime_t now)
{
	auto [found, added] = fKinds.try_emplace(kind);
	Kind& each = found->second;
	if (added) {
		each.like = like;
		each.saidAt = now;
		return {first};
	}
	// A later call's `like` is dropped: the count line uses the first one's.
	each.counted++;
	return Due(now);
}


std::vector<std::string>
CountedWords::Due(bigtime_t now)
{
	std::vector<std::string> lines;
	for (auto& [name, each] : fKinds) {
		// Due at exactly kInterval, so a call at the time NextDue gives does say the line.
		if (each.counted == 0 || now - each.saidAt < kInterval)
			continue;
		lines.push_back(CountLine(each.counted, each.like));
		each.counted = 0;
		each.saidAt = now;
	}
	return lines;
}


std::optional<bigtime_t>
CountedWords::NextDue() const
{
	std::optional<bigtime_t> next;
	for (const auto& [name, each] : fKinds) {
		if (each.counted != 0 && (!next || each.saidAt + kInterval < *next))
			next = each.saidAt + kInterval;
	}
	return next;
}


std::string
CountedWords::CountLine(size_t count, const std::string& like)
{
	return "and " + Thousands(count) + " more like it: " + like;
}

}
