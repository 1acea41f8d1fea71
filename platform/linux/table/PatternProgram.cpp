#include "linux/table/PatternProgram.h"

#include <ctype.h>
#include <memory>
#include <string.h>

namespace BPrivate {

namespace {

// A node of the parsed pattern.
struct Node {
	enum Kind { kSet, kStart, kEnd, kSequence, kAlternatives, kRepeat };
	Kind kind = kSequence;
	// Index into the program's fSets, for kSet alone.
	int set = -1;
	// Bounds of a kRepeat: '?' gives 0 and 1, '+' gives 1 and -1, {2,5} gives 2 and 5.
	int least = 0;
	int most = -1;  // -1: without end
	std::vector<std::unique_ptr<Node>> children;
};

using NodePointer = std::unique_ptr<Node>;

}


// Reads the pattern into nodes, as POSIX reads an extended regular
// expression, and emits the program. What it cannot read the same way as
// the C library is refused.
class PatternParser {
public:
	PatternParser(const std::string& text, PatternProgram& program)
		: fText(text), fProgram(program) {}

	bool Parse(std::string& problem)
	{
		NodePointer root = Alternatives(0);
		if (!fProblem.empty()) {
			problem = fProblem;
			return false;
		}
		fProgram.fProgram.clear();
		// The match is instruction 0 and the rest leads back to it: "ab" puts 'b' at 1 and 'a' at
		// 2, where fStart then points.
		int match = Emit(PatternProgram::kMatch);
		fProgram.fStart = Compile(*root, match);
		return true;
	}

private:
	bool AtEnd() const { return fNext >= fText.size(); }
	char Peek() const { return fText[fNext]; }

	// Going to the end stops the loops that test AtEnd(), so the parse unwinds by itself. An
	// enclosing '(' then refuses too, as not closed, which is why the first problem is kept.
	void Refuse(const std::string& problem)
	{
		if (fProblem.empty())
			fProblem = problem;
		fNext = fText.size();
	}

	NodePointer Alternatives(int depth)
	{
		auto node = std::make_unique<Node>();
		node->kind = Node::kAlternatives;
		node->children.push_back(Sequence(depth));
		while (!AtEnd() && Peek() == '|') {
			fNext++;
			node->children.push_back(Sequence(depth));
		}
		return node;
	}

	NodePointer Sequence(int depth)
	{
		auto node = std::make_unique<Node>();
		node->kind = Node::kSequence;
		// At depth 0 a ')' closes nothing and goes to Atom, which takes it as an ordinary byte.
		while (!AtEnd() && Peek() != '|' && !(Peek() == ')' && depth > 0)) {
			NodePointer atom = Atom(depth);
			if (atom == nullptr)
				break;
			node->children.push_back(Repeated(std::move(atom)));
		}
		return node;
	}

	NodePointer SetNode(const std::bitset<256>& set)
	{
		auto node = std::make_unique<Node>();
		node->kind = Node::kSet;
		node->set = static_cast<int>(fProgram.fSets.size());
		fProgram.fSets.push_back(set);
		return node;
	}

	NodePointer Atom(int depth)
	{
		unsigned char c = static_cast<unsigned char>(Peek());
		fNext++;
		std::bitset<256> set;
		switch (c) {
			case '(': {
				NodePointer inner = Alternatives(depth + 1);
				if (AtEnd() || Peek() != ')') {
					Refuse("a '(' that is not closed");
					return nullptr;
				}
				fNext++;
				return inner;
			}
			case '^':
			case '$': {
				auto node = std::make_unique<Node>();
				node->kind = c == '^' ? Node::kStart : Node::kEnd;
				return node;
			}
			case '.':
				set.set();
				set.reset(0);
				return SetNode(set);
			case '[':
				if (!Bracket(set))
					return nullptr;
				return SetNode(set);
			case '\\':
				if (AtEnd()) {
					Refuse("a backslash at the end");
					return nullptr;
				}
				c = static_cast<unsigned char>(Peek());
				fNext++;
				set.set(c);
				return SetNode(set);
			case '*':
			case '+':
			case '?':
			case '{':
				Refuse("a repetition of nothing");
				return nullptr;
			default:
				set.set(c);
				return SetNode(set);
		}
	}

	// After the '['; the set it names.
	bool Bracket(std::bitset<256>& set)
	{
		bool negated = !AtEnd() && Peek() == '^';
		if (negated)
			fNext++;
		bool first = true;
		while (!AtEnd() && (first || Peek() != ']')) {
			first = false;
			int low;
			if (!BracketElement(set, low))
				return false;
			if (low >= 0 && !BracketRange(set, low))
				return false;
		}
		if (AtEnd()) {
			Refuse("a '[' that is not closed");
			return false;
		}
		fNext++;
		if (negated)
			set.flip();
		set.reset(0);
		return true;
	}

	// After a byte of a bracket: it alone, or a range from it ("a-z"),
	// unless the '-' ends the bracket.
	bool BracketRange(std::bitset<256>& set, int low)
	{
		if (fNext + 1 >= fText.size() || Peek() != '-'
			|| fText[fNext + 1] == ']') {
			set.set(static_cast<size_t>(low));
			return true;
		}
		fNext++;
		int high;
		if (!BracketElement(set, high) || high < 0) {
			Refuse("a range that ends in a class");
			return false;
		}
		if (high < low) {
			Refuse("a range that ends before it starts");
			return false;
		}
		for (int b = low; b <= high; b++)
			set.set(static_cast<size_t>(b));
		return true;
	}

	// One element of a bracket: a byte, returned in `byte` for a range to
	// start or end at, or a class ("[:digit:]", added to the set; `byte`
	// is then -1).
	bool BracketElement(std::bitset<256>& set, int& byte)
	{
		byte = -1;
		unsigned char c = static_cast<unsigned char>(Peek());
		char kind = fNext + 1 < fText.size() ? fText[fNext + 1] : 0;
		if (c != '[' || (kind != ':' && kind != '=' && kind != '.')) {
			fNext++;
			byte = c;
			return true;
		}
		size_t end = fText.find(std::string(1, kind) + "]", fNext + 2);
		if (end == std::string::npos) {
			Refuse("a bracket class that is not closed");
			return false;
		}
		std::string name = fText.substr(fNext + 2, end - fNext - 2);
		fNext = end + 2;
		if (kind != ':') {
			// In the C locale a collating element or an equivalence class
			// is one byte.
			if (name.size() != 1) {
				Refuse("a collating element of more than one character");
				return false;
			}
			byte = static_cast<unsigned char>(name[0]);
			return true;
		}
		struct Class {
			const char* name;
			int (*test)(int);
		};
		static const Class kClasses[] = {
			{"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank},
			{"cntrl", iscntrl}, {"digit", isdigit}, {"graph", isgraph},
			{"lower", islower}, {"print", isprint}, {"punct", ispunct},
			{"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit},
		};
		for (const Class& known : kClasses) {
			if (name != known.name)
				continue;
			for (int b = 1; b < 128; b++) {
				if (known.test(b))
					set.set(static_cast<size_t>(b));
			}
			return true;
		}
		Refuse("an unknown class [:" + name + ":]");
		return false;
	}

	NodePointer Repeated(NodePointer atom)
	{
		while (!AtEnd()) {
			int least, most;
			char c = Peek();
			if (c == '*' || c == '+' || c == '?') {
				least = c == '+' ? 1 : 0;
				most = c == '?' ? 1 : -1;
				fNext++;
			} else if (c != '{' || !Interval(least, most))
				break;
			auto node = std::make_unique<Node>();
			node->kind = Node::kRepeat;
			node->least = least;
			node->most = most;
			node->children.push_back(std::move(atom));
			atom = std::move(node);
		}
		return atom;
	}

	// "{n}", "{n,}" or "{n,m}" at the '{'.
	bool Interval(int& least, int& most)
	{
		size_t at = fNext + 1;
		auto number = [&](int& value) {
			size_t start = at;
			value = 0;
			// Stopping once the value passes 32767 keeps it from overflowing. {1234567} stops at
			// 123456, and the 7 left over fails the test for '}' below.
			while (at < fText.size() && isdigit((unsigned char)fText[at])
				&& value <= 0x7fff)
				value = value * 10 + (fText[at++] - '0');
			return at > start;
		};
		if (!number(least)) {
			Refuse("a '{' that starts no interval");
			return false;
		}
		most = least;
		if (at < fText.size() && fText[at] == ',') {
			at++;
			if (!number(most))
				most = -1;
		}
		if (at >= fText.size() || fText[at] != '}'
			|| (most >= 0 && most < least)) {
			Refuse("an interval that is not one");
			return false;
		}
		fNext = at + 1;
		return true;
	}

	int Emit(PatternProgram::Operation operation, int next = -1,
		int other = -1, int set = -1)
	{
		// Instructions refer to each other by index, since the vector may move as it grows.
		fProgram.fProgram.push_back({operation, next, other, set});
		return static_cast<int>(fProgram.fProgram.size()) - 1;
	}

	// Emits the node so that it goes on at `next`; returns where it starts.
	// Emitted back to front, so that each part knows what follows it.
	int Compile(const Node& node, int next)
	{
		switch (node.kind) {
			case Node::kSet:
				return Emit(PatternProgram::kByte, next, -1, node.set);
			case Node::kStart:
				return Emit(PatternProgram::kStart, next);
			case Node::kEnd:
				return Emit(PatternProgram::kEnd, next);
			case Node::kSequence:
				// An empty sequence, such as the middle branch of "a||b", emits nothing and is
				// simply `next`.
				for (size_t i = node.children.size(); i-- > 0;)
					next = Compile(*node.children[i], next);
				return next;
			case Node::kAlternatives: {
				// Every branch goes on at the same `next`. For "a|b|c" the last split chooses
				// between 'a' and an earlier split, which chooses between 'b' and 'c'.
				int start = Compile(*node.children.back(), next);
				for (size_t i = node.children.size() - 1; i-- > 0;) {
					int branch = Compile(*node.children[i], next);
					start = Emit(PatternProgram::kSplit, branch, start);
				}
				return start;
			}
			case Node::kRepeat:
				return CompileRepeat(node, next);
		}
		return next;
	}

	int CompileRepeat(const Node& node, int next)
	{
		const Node& child = *node.children[0];
		if (node.most < 0) {
			// Without end: a loop that may leave or take the child again.
			int loop = Emit(PatternProgram::kSplit, -1, next);
			int body = Compile(child, loop);
			fProgram.fProgram[static_cast<size_t>(loop)].next = body;
			next = loop;
		} else {
			for (int i = node.least; i < node.most; i++) {
				int body = Compile(child, next);
				next = Emit(PatternProgram::kSplit, body, next);
			}
		}
		for (int i = 0; i < node.least; i++)
			next = Compile(child, next);
		return next;
	}

	const std::string& fText;
	PatternProgram& fProgram;
	size_t fNext = 0;
	std::string fProblem;
};


bool
PatternProgram::Compile(const std::string& text, std::string& problem)
{
	// Cleared before parsing, because reading the pattern already adds sets; the instructions are
	// cleared only when emitting begins.
	fSets.clear();
	PatternParser parser(text, *this);
	return parser.Parse(problem);
}


// What a match keeps as it steps: which instructions have been reached at
// the current position, and the instructions still to follow there.
struct PatternProgram::Threads {
	std::vector<unsigned> seen;
	// An instruction counts as seen when its entry equals this, so raising it clears all marks at
	// once. It starts above the 0 that `seen` is filled with.
	unsigned generation = 1;
	std::vector<int> pending;
};


// Adds the thread at `pc` and every thread it leads to without reading a
// byte, each once per position.
void
PatternProgram::AddThread(Threads& threads, std::vector<int>& list, int pc,
	size_t at, size_t size) const
{
	threads.pending.assign(1, pc);
	while (!threads.pending.empty()) {
		int next = threads.pending.back();
		threads.pending.pop_back();
		size_t slot = static_cast<size_t>(next);
		if (threads.seen[slot] == threads.generation)
			continue;
		threads.seen[slot] = threads.generation;
		const Instruction& instruction = fProgram[slot];
		switch (instruction.operation) {
			case kSplit:
				threads.pending.push_back(instruction.other);
				threads.pending.push_back(instruction.next);
				break;
			case kStart:
				if (at == 0)
					threads.pending.push_back(instruction.next);
				break;
			case kEnd:
				if (at == size)
					threads.pending.push_back(instruction.next);
				break;
			case kByte:
			case kMatch:
				list.push_back(next);
				break;
		}
	}
}


bool
PatternProgram::Matches(std::string_view text) const
{
	Threads threads;
	threads.seen.assign(fProgram.size(), 0);
	std::vector<int> current, next;
	for (size_t at = 0; at <= text.size(); at++) {
		// A match may start at any position.
		AddThread(threads, current, fStart, at, text.size());
		for (int pc : current) {
			if (fProgram[static_cast<size_t>(pc)].operation == kMatch)
				return true;
		}
		if (at == text.size())
			break;
		unsigned char byte = static_cast<unsigned char>(text[at]);
		threads.generation++;
		next.clear();
		for (int pc : current) {
			const Instruction& instruction = fProgram[static_cast<size_t>(pc)];
			if (instruction.operation == kByte
				&& fSets[static_cast<size_t>(instruction.set)][byte])
				AddThread(threads, next, instruction.next, at + 1, text.size());
		}
		current.swap(next);
	}
	return false;
}

}
