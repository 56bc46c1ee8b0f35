// divide and pow: the library's pixel arithmetic on pictures loaded as a chosen element type.
#include <kiv/arith.h>
#include <kiv/image.h>

#include "commands.h"

namespace kivtool {

namespace {

// Built during static initialisation, which may run before that of other source files. Appending
// kBatchHelp is still sound because it is a plain character array fixed at compile time, not a
// std::string that might not be constructed yet.
const std::string kDivideHelp =
    std::string(
        "usage: kiv divide A B OUT [--type T]\n"
        "       kiv divide A --by N OUT [--type T]\n"
        "       kiv divide A... --by N (--out-dir D | --to EXT) [--type T] [-j N]\n"
        "\n"
        "Divides picture A element by element by picture B (of the same size and channels), or\n"
        "by the number N, and saves the quotient to OUT. The pictures are loaded as element type\n"
        "T, one of 8u (the default), 8s, 16u, 16s, 32s and 32f, and the library's rule for that\n"
        "type applies: integer types give the integer quotient truncated toward zero, keeping its\n"
        "low bits, and a zero divisor gives 0 (N must then be an integer); 32f divides in "
        "floating\n"
        "point. The result is saved with the usual conversion to 8 bits: rounded and limited to\n"
        "0 ... 255.\n") +
    kBatchHelp;

const std::string kPowHelp =
    std::string(
        "usage: kiv pow A --exp E OUT [--type T]\n"
        "       kiv pow A... --exp E (--out-dir D | --to EXT) [--type T] [-j N]\n"
        "\n"
        "Raises every element of picture A to the power E and saves the result to OUT. The\n"
        "picture is loaded as element type T, by default 32f, so that the powers are computed in\n"
        "floating point and saturate at 255 when saved (a square of 20 saves as 255). With an\n"
        "integer type (8u, 8s, 16u, 16s, 32s) E must be an integer and the library's integer rule\n"
        "applies: the power truncated toward zero keeps its low bits (20 squared in 8u is 400,\n"
        "saved as 144). The result is saved rounded and limited to 0 ... 255.\n") +
    kBatchHelp;

// Used for the wording of error messages. Every type without a case of its own comes out as 32f,
// so a newly accepted type needs its own case here.
std::string TypeName(eIplBase_Type type) {
    switch (type) {
        case eIpl8u:
            return "8u";
        case eIpl8s:
            return "8s";
        case eIpl16u:
            return "16u";
        case eIpl16s:
            return "16s";
        case eIpl32s:
            return "32s";
        default:
            return "32f";
    }
}

// The constant of an operation: a float for 32f, an integer otherwise.
struct Constant {
    // Says which of the two values counts: f when true, i when false. The other one stays 0 and
    // must not be read.
    bool isFloat;
    float f;
    int i;
};

// Reads text as the kind of number the element type calculates with. With 32f, "2.5" gives isFloat
// true and f = 2.5; with 8u, "3" gives isFloat false and i = 3. Throws UsageError on text that
// does not parse.
Constant ParseConstant(const std::string& option, const std::string& text, eIplBase_Type type) {
    Constant c = {type == eIpl32f, 0.0f, 0};
    if (c.isFloat) {
        c.f = static_cast<float>(ParseDouble(option, text));
    } else {
        try {
            c.i = ParseInt(option, text);
        } catch (const UsageError&) {
            // Replaces ParseInt's own message, so that the user learns that the element type is
            // what rules out a fraction.
            throw UsageError(option + " needs an integer with element type " + TypeName(type) +
                             ", not " + Quoted(text));
        }
    }
    return c;
}

// A picture loaded as the type, and a result image of the same shape.
Plan ResultPlan(eIplBase_Type type) {
    const int element = ElementSize(type);
    // The element size is captured by value because the returned plan is called after ResultPlan
    // has returned. The sum counts the loaded picture and its saving, plus the result image that
    // exists beside it.
    return [element](const PictureSize& p) {
        Need need;
        need.bytes =
            LoadAndSaveBytes(p, element) + ImageBytes(p.width, p.height, p.channels, element);
        return need;
    };
}

// Divides one picture by another without going through RunBatch, so the overwrite check and the
// memory check that RunBatch makes for its jobs are made here by hand. Wrong arguments throw
// UsageError; a failure with the files themselves is reported and returns kFailed.
int DivideImages(const Options& options, eIplBase_Type type) {
    // Only -j's long name is asked for, since WithBatchOptions declares both spellings as one
    // option.
    if (options.Has("--out-dir") || options.Has("--to") || options.Has("--jobs")) {
        throw UsageError("several pictures are divided by a number, with --by");
    }
    const std::vector<std::string>& files = options.Positionals();
    if (files.size() != 3) throw UsageError("needs A B OUT, or A --by N OUT");
    // Comes before any loading, so a refused command costs nothing and leaves both inputs as they
    // were.
    if (WouldOverwrite(files[2], {files[0], files[1]})) {
        ReportError("refusing to overwrite the input " + Quoted(files[2]));
        return kFailed;
    }
    // Both pictures are in memory at the same time, so their needs are added up and held against
    // the budget as one sum.
    long long need = 0;
    for (const std::string& file : {files[0], files[1]}) {
        PictureSize p;
        // A file whose header cannot be read adds nothing here; LoadImage below then fails on it
        // and its name is reported.
        if (ReadPictureSize(file, &p)) need += LoadAndSaveBytes(p, ElementSize(type));
    }
    if (!WithinBudget(options, files[0], need)) return kFailed;
    CKivImgBase a(type), b(type);
    for (int k = 0; k < 2; ++k) {
        if (!(k == 0 ? a : b).LoadImage("%s", files[k].c_str())) {
            ReportError(ReadFailure(files[k]));
            return kFailed;
        }
    }
    // The quotient takes its shape from A alone, so the two pictures must agree in width, height
    // and channels before the division pairs up their elements.
    if (a.GetXSize() != b.GetXSize() || a.GetYSize() != b.GetYSize() ||
        a.GetCSize() != b.GetCSize()) {
        ReportError(Quoted(files[0]) + " and " + Quoted(files[1]) +
                    " differ in size or channels, so they cannot be divided");
        return kFailed;
    }
    CKivImgBase quotient(a.GetXSize(), a.GetYSize(), a.GetCSize(), type);
    kivDivide(a.GetIplImageConst(), b.GetIplImageConst(), quotient.GetIplImage());
    if (!quotient.SaveImage("%s", files[2].c_str())) {
        ReportError(SaveFailure(files[2], quotient));
        return kFailed;
    }
    return kOk;
}

// The presence of --by picks the path: without it two pictures are divided once, with it each
// input becomes a batch job.
int Divide(const std::vector<std::string>& args) {
    const Options options(args, WithBatchOptions({{"--type", true}, {"--by", true}}));
    if (PrintHelp(options, kDivideHelp)) return kOk;
    const eIplBase_Type type = ParseType("--type", options.Get("--type", "8u"));
    if (!options.Has("--by")) return DivideImages(options, type);
    // Parsed once before the batch starts, so a bad number ends the command before any file is
    // read or written.
    const Constant by = ParseConstant("--by", options.Get("--by", ""), type);
    return RunBatch(
        "divide", options,
        [type, by](const Job& job) {
            // With -j above 1 this body runs on several threads at once. Both images are therefore
            // local to the call, and type and by are captured as copies that are only read.
            CKivImgBase a(type);
            if (!a.LoadImage("%s", job.input.c_str()))
                return Outcome::Failure(ReadFailure(job.input));
            CKivImgBase quotient(a.GetXSize(), a.GetYSize(), a.GetCSize(), type);
            if (by.isFloat) {
                kivDivideSFP(a.GetIplImageConst(), quotient.GetIplImage(), by.f, false);
            } else {
                kivDivideS(a.GetIplImageConst(), quotient.GetIplImage(), by.i, false);
            }
            return SaveResult(quotient, job);
        },
        ResultPlan(type));
}

// Has the same shape as Divide with a number, but the exponent is required and the type defaults
// to 32f. Without --type, a fractional exponent such as 0.5 is therefore accepted, while --type 8u
// makes ParseConstant insist on an integer.
int Pow(const std::vector<std::string>& args) {
    const Options options(args, WithBatchOptions({{"--type", true}, {"--exp", true}}));
    if (PrintHelp(options, kPowHelp)) return kOk;
    const eIplBase_Type type = ParseType("--type", options.Get("--type", "32f"));
    if (!options.Has("--exp")) throw UsageError("needs --exp E");
    const Constant e = ParseConstant("--exp", options.Get("--exp", ""), type);
    return RunBatch(
        "pow", options,
        [type, e](const Job& job) {
            CKivImgBase a(type);
            if (!a.LoadImage("%s", job.input.c_str()))
                return Outcome::Failure(ReadFailure(job.input));
            // The powers go into a second image of the same shape and type, which is the extra
            // image that ResultPlan counts.
            CKivImgBase power(a.GetXSize(), a.GetYSize(), a.GetCSize(), type);
            if (e.isFloat) {
                kivPowSFP(a.GetIplImageConst(), power.GetIplImage(), e.f, false);
            } else {
                kivPowS(a.GetIplImageConst(), power.GetIplImage(), e.i, false);
            }
            return SaveResult(power, job);
        },
        ResultPlan(type));
}

}  // namespace

// Each entry gives the command's name, its one-line summary, its full help and the function that
// runs it. The functions stay private to this file and are reached through this table.
std::vector<Command> ArithCommands() {
    return {
        {"divide", "divide a picture by a picture or by a number", kDivideHelp, Divide},
        {"pow", "raise a picture's elements to a power", kPowHelp, Pow},
    };
}

}  // namespace kivtool
