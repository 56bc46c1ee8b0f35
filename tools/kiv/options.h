// The tool's small options parser and the parsers of option values.
#ifndef KIV_TOOL_OPTIONS_H
#define KIV_TOOL_OPTIONS_H

#include <kiv/core.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kivtool {

// Bad usage: the message becomes the one line on standard error, and the status is 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

struct OptionDecl {
    const char* name;  // "--type", or "-j|--jobs" for a short name beside the long one
    bool takesValue;
};

// Splits the arguments of one command into options and positional arguments. "--name value",
// "--name=value" and, for one-letter names, "-jN" are accepted; "--" ends the options, and
// "-h" or "--help" anywhere before it asks for the help text. An unknown option, or a
// missing value, throws UsageError. A repeated option keeps its last value.
class Options {
public:
    Options(const std::vector<std::string>& args, const std::vector<OptionDecl>& decls);

    bool Help() const { return help; }
    bool Has(const std::string& name) const { return values.count(name) != 0; }
    // The value of an option, by its long name, or the fallback when it is absent.
    std::string Get(const std::string& name, const std::string& fallback) const;
    const std::vector<std::string>& Positionals() const { return positionals; }

private:
    std::map<std::string, std::string> values;
    std::vector<std::string> positionals;
    bool help = false;
};

// Value parsers; each throws UsageError naming the option and the text.
int ParseInt(const std::string& option, const std::string& text);
double ParseDouble(const std::string& option, const std::string& text);
// Radians, or degrees with a "deg" suffix ("45deg").
double ParseAngle(const std::string& option, const std::string& text);
// "WxH" or "W,H", or "W" for a square when square is true; both positive.
void ParseSize(const std::string& option, const std::string& text, bool square, int* width,
               int* height);
// Two numbers separated by a comma.
void ParsePair(const std::string& option, const std::string& text, double* first, double* second);
// Three rows separated by ';' of three numbers separated by blanks or commas, row-major.
void ParseMatrix3x3(const std::string& option, const std::string& text, double m[9]);
// 8u, 8s, 16u, 16s, 32s or 32f.
eIplBase_Type ParseType(const std::string& option, const std::string& text);

}  // namespace kivtool

#endif  // KIV_TOOL_OPTIONS_H
