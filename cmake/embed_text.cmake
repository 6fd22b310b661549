# Writes a C++ source that defines `const std::string_view <SYMBOL>` (in namespace
# tonwick) holding the bytes of INPUT exactly as they are in the file.
# Usage: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -DHEADER=<include> -P embed_text.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Twenty bytes per line keep the generated file readable in a diff or a debugger.
string(REPEAT "'\\\\x[0-9a-f][0-9a-f]'," 20 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.
#include \"${HEADER}\"

namespace tonwick {
namespace {

constexpr char kBytes[${size} + 1] = {
    ${bytes}'\\0'};

}  // namespace

constinit const std::string_view ${SYMBOL}{kBytes, ${size}};

}  // namespace tonwick
")
