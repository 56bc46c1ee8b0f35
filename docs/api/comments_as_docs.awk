# Doxygen's input filter for the public headers. The headers keep the library's plain //
# comments; this turns them into documentation as Doxygen reads them:
# - the comment that opens a file describes the file;
# - a comment block describes the declarations that follow it up to the next blank line,
#   comment, access specifier or end of their scope, as one group sharing the comment (a type
#   whose body starts on its first line, or a macro, is documented alone);
# - a comment after code on the same line describes that line's member (a /* */ comment, after
#   a macro);
# - a comment followed by a blank line, and every comment inside a function body, stays a
#   plain comment;
# - declarations marked KIV_INTERNAL (members only the library calls) are left out.
# No line is added or removed (markers go into existing lines), so Doxygen's line numbers are
# those of the header.

# The line with a marker before its // comment, or at its end.
function with_marker(s, marker,    i) {
    i = index(s, "//")
    if (i > 0) return substr(s, 1, i - 1) marker " " substr(s, i)
    return s " " marker
}
function with_close(s) { return with_marker(s, "/**@}*/") }
# Ends an open group at the line before the current one, or in the current line when that is
# blank (a #define cannot take a comment at its end).
function end_group(blank) {
    if (in_group && depth == group_depth) {
        if (blank) out[n] = "/**@}*/"
        else out[group_last] = with_close(out[group_last])
        in_group = 0
    }
}
function revert_comment(    i) {
    if (in_comment)
        for (i = block_start; i < n; ++i) out[i] = original[i]
    in_comment = 0
}
function in_function(    d) {
    for (d = 1; d <= depth; ++d)
        if (kind[d] == "function") return 1
    return 0
}
# Braces of a line outside its strings, characters and // comment.
function count_braces(s,    t) {
    t = s
    gsub(/"([^"\\]|\\.)*"/, "", t)
    gsub(/'([^'\\]|\\.)*'/, "", t)
    sub(/\/\/.*/, "", t)
    opens = gsub(/\{/, "{", t)
    closes = gsub(/\}/, "}", t)
}
function block_kind(s) {
    if (s ~ /(^|[^A-Za-z_])(struct|class|enum|union|namespace)([^A-Za-z_]|$)/ && s !~ /\)[^)]*\{/)
        return "scope"
    if (s ~ /extern "C"/) return "scope"
    return "function"
}
function update_depth(s,    k) {
    count_braces(s)
    k = block_kind(s)
    while (closes > 0 && opens > 0) { --closes; --opens }
    while (opens-- > 0) kind[++depth] = k
    while (closes-- > 0 && depth > 0) --depth
}
{
    ++n
    line = $0
    if (line ~ /KIV_INTERNAL/ && line !~ /^[ \t]*#/) line = ""
    if (in_function()) {
        out[n] = line
        update_depth(line)
        if (in_group && depth == group_depth) group_last = n
        next
    }
    if (line ~ /^[ \t]*\/\/([^\/]|$)/) {
        converted = line
        sub(/\/\//, "///", converted)
        if (file_phase < 2 && !seen_code) {
            file_phase = 1
        } else {
            end_group(0)
            if (!in_comment) block_start = n
            in_comment = 1
        }
        original[n] = line
        out[n] = converted
        next
    }
    if (file_phase == 1) {
        out[n - 1] = out[n - 1] " \\file"
        file_phase = 2
    }
    if (line ~ /^[ \t]*$/ || line ~ /^[ \t]*#[ \t]*(if|ifdef|ifndef|else|elif|endif|include|undef)/ ||
        line ~ /^[ \t]*(public|protected|private):/ || line ~ /^[ \t]*}/) {
        out[n] = line
        end_group(line ~ /^[ \t]*$/)
        revert_comment()
        update_depth(line)
        next
    }
    if (line !~ /^[ \t]*#/) seen_code = 1
    # A template's parameter list: what it introduces follows on the next line.
    if (line ~ /^[ \t]*template[ \t]*<.*>[ \t]*$/) {
        out[n] = line
        next
    }
    if (line ~ /[;{,)][ \t]*\/\/ / && line !~ /"[^"]*\/\/[^"]*"/) sub(/\/\/ /, "///< ", line)
    if (line ~ /^[ \t]*#[ \t]*define/) sub(/\/\* /, "/**< ", line)
    before = depth
    update_depth(line)
    if (in_comment) {
        if ((depth > before && kind[depth] == "scope") || line ~ /^[ \t]*#/) {
            # A type documented by the comment alone.
        } else if (out[block_start - 1] !~ /^[ \t]*#/) {
            # The group opens on the line before the comment, so that the comment stays one
            # block of /// lines.
            out[block_start - 1] = with_marker(out[block_start - 1], "/**@{*/")
            in_group = 1
            group_depth = before
        }
    }
    in_comment = 0
    out[n] = line
    if (in_group && depth == group_depth) group_last = n
}
END {
    depth = group_depth
    end_group(0)
    for (i = 1; i < n; ++i)
        if (out[i] ~ /^[ \t]*template[ \t]*<>[ \t]*$/ && out[i + 1] ~ /^[ \t]*$/) out[i] = ""
    for (i = 1; i <= n; ++i) print out[i]
}
