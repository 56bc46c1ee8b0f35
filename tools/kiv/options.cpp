#include "options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "messages.h"

namespace kivtool {

namespace {

// The long name of a declared option, and whether arg names it; "-j|--jobs" answers to both.
bool Names(const OptionDecl& decl, const std::string& arg, std::string* longName) {
    const std::string names = decl.name;
    // The long name is written even when arg does not match, so it means something to the caller
    // only after a true result. For "-j|--jobs" it is "--jobs", whichever of the two was typed.
    const size_t bar = names.find('|');
    *longName = bar == std::string::npos ? names : names.substr(bar + 1);
    if (bar == std::string::npos) return arg == names;
    return arg == names.substr(0, bar) || arg == *longName;
}

}  // namespace

Options::Options(const std::vector<std::string>& args, const std::vector<OptionDecl>& decls) {
    // Help wins over whatever else is wrong with the line.
    for (const std::string& a : args) {
        // Whatever follows "--" is a plain argument, so a file called --help can still be named
        // there.
        if (a == "--") break;
        if (a == "-h" || a == "--help") {
            help = true;
            return;
        }
    }
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty string count as positionals, as does everything after "--".
        if (!options || a.size() < 2 || a[0] != '-') {
            positionals.push_back(a);
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        std::string name = a;
        std::string value;
        bool attached = false;
        const size_t equals = a.find('=');
        // Splits at the first '=', so "--to=a=b" has the value "a=b". Short options are not split
        // here: "-j=4" reaches the attached form below with the value "=4".
        if (a.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = a.substr(0, equals);
            value = a.substr(equals + 1);
            attached = true;
        }
        const OptionDecl* found = nullptr;
        std::string longName;
        for (const OptionDecl& decl : decls) {
            if (Names(decl, name, &longName)) {
                found = &decl;
                break;
            }
        }
        // "-j4": a short name with its value attached.
        if (found == nullptr && a[1] != '-' && a.size() > 2) {
            for (const OptionDecl& decl : decls) {
                // Flags are skipped, since they cannot have a value attached. This runs only after
                // the full name failed to match, so an exact match wins.
                if (decl.takesValue && Names(decl, a.substr(0, 2), &longName)) {
                    found = &decl;
                    value = a.substr(2);
                    attached = true;
                    break;
                }
            }
        }
        if (found == nullptr) throw UsageError("unknown option " + Quoted(name));
        if (!found->takesValue) {
            if (attached) throw UsageError(name + " takes no value");
            // A flag is recorded by its presence with an empty value, so Get returns the empty
            // text for it and not the fallback.
            values[longName] = "";
            continue;
        }
        if (!attached) {
            if (i + 1 == args.size()) throw UsageError(name + " needs a value");
            // The next argument is taken whatever it looks like, which lets "--freq -0.5" work. It
            // also means that "--size --odd" uses "--odd" as the size. Advancing i keeps the value
            // from being parsed again as an argument.
            value = args[++i];
        }
        // Stored under the long name, so both spellings share one entry and the last one given
        // wins: "-j 2 --jobs 4" leaves 4.
        values[longName] = value;
    }
}

// The fallback applies when the option was not given at all; "--interp=" yields an empty string.
std::string Options::Get(const std::string& name, const std::string& fallback) const {
    const auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
}

int ParseInt(const std::string& option, const std::string& text) {
    const char* s = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    // The end test refuses trailing text such as "12px". The INT limits matter where long is wider
    // than int; where it is not, ERANGE catches the overflow.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        throw UsageError(option + " needs an integer, not " + Quoted(text));
    }
    return static_cast<int>(v);
}

double ParseDouble(const std::string& option, const std::string& text) {
    const char* s = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // No errno is needed: "1e999" overflows to infinity and fails isfinite, as do "inf" and "nan".
    if (text.empty() || *end != '\0' || !std::isfinite(v)) {
        throw UsageError(option + " needs a number, not " + Quoted(text));
    }
    return v;
}

double ParseAngle(const std::string& option, const std::string& text) {
    const size_t n = text.size();
    // The suffix needs something in front of it. "45deg" gives about 0.785, while "deg" alone goes
    // to ParseDouble and is refused.
    if (n > 3 && text.compare(n - 3, 3, "deg") == 0) {
        return ParseDouble(option, text.substr(0, n - 3)) * (M_PI / 180.0);
    }
    return ParseDouble(option, text);
}

void ParseSize(const std::string& option, const std::string& text, bool square, int* width,
               int* height) {
    const size_t x = text.find_first_of("x,");
    const std::string what = option + " needs " + (square ? "W, WxH or W,H" : "WxH or W,H") +
                             " with positive sizes, not " + Quoted(text);
    if (x == std::string::npos && !square) throw UsageError(what);
    try {
        *width = ParseInt(option, text.substr(0, x));
        *height = x == std::string::npos ? *width : ParseInt(option, text.substr(x + 1));
    } catch (const UsageError&) {
        throw UsageError(what);
    }
    if (*width <= 0 || *height <= 0) throw UsageError(what);
}

void ParsePair(const std::string& option, const std::string& text, double* first, double* second) {
    const size_t comma = text.find(',');
    const std::string what = option + " needs two numbers A,B, not " + Quoted(text);
    // The split is at the first comma, so "1,2,3" is refused later, when "2,3" fails as a number.
    if (comma == std::string::npos) throw UsageError(what);
    try {
        *first = ParseDouble(option, text.substr(0, comma));
        *second = ParseDouble(option, text.substr(comma + 1));
    } catch (const UsageError&) {
        throw UsageError(what);
    }
}

void ParseMatrix3x3(const std::string& option, const std::string& text, double m[9]) {
    const std::string what =
        option + " needs three rows of three numbers, \"m00 m01 m02; m10 m11 m12; m20 m21 m22\"";
    std::vector<std::string> rows;
    std::stringstream all(text);
    std::string row;
    while (std::getline(all, row, ';')) rows.push_back(row);
    // A semicolon after the third row is accepted, because getline yields no further row for it.
    // An empty row in the middle is counted here and refused below for having no numbers.
    if (rows.size() != 3) throw UsageError(what);
    int k = 0;
    for (std::string& r : rows) {
        for (char& c : r) {
            if (c == ',' || c == '\t') c = ' ';
        }
        std::stringstream fields(r);
        std::string field;
        int inRow = 0;
        while (fields >> field) {
            // Tested before the write, so a fourth number in a row cannot reach m. As each
            // finished row has exactly three, k stays within the nine elements.
            if (inRow == 3) throw UsageError(what);
            try {
                m[k++] = ParseDouble(option, field);
            } catch (const UsageError&) {
                throw UsageError(what);
            }
            ++inRow;
        }
        if (inRow != 3) throw UsageError(what);
    }
}

// The match is exact, including case: "8u" is known and "8U" is not. The list in the error message
// is separate from the table and has to be kept in step with it.
eIplBase_Type ParseType(const std::string& option, const std::string& text) {
    static const struct {
        const char* name;
        eIplBase_Type type;
    } types[] = {{"8u", eIpl8u},   {"8s", eIpl8s},   {"16u", eIpl16u},
                 {"16s", eIpl16s}, {"32s", eIpl32s}, {"32f", eIpl32f}};
    for (const auto& t : types) {
        if (text == t.name) return t.type;
    }
    throw UsageError("unknown element type " + Quoted(text) + " for " + option +
                     " (8u, 8s, 16u, 16s, 32s or 32f)");
}

}  // namespace kivtool
