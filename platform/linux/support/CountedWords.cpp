#include "linux/support/CountedWords.h"

namespace BPrivate {

std::string
Thousands(size_t count)
{
	std::string digits = std::to_string(count);
	std::string grouped;
	for (size_t i = 0; i < digits.size(); i++) {
		if (i > 0 && (digits.size() - i) % 3 == 0)
			grouped += ',';
		grouped += digits[i];
	}
	return grouped;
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
	each.counted++;
	return Due(now);
}


std::vector<std::string>
CountedWords::Due(bigtime_t now)
{
	std::vector<std::string> lines;
	for (auto& [name, each] : fKinds) {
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
