# Makes base/tags.h from base/tags.txt: one typed constant a tag (see the head of tags.txt).
BEGIN {
    type["u8"] = "std::uint8_t";   type["i8"] = "std::int8_t"
    type["u16"] = "std::uint16_t"; type["i16"] = "std::int16_t"
    type["u32"] = "std::uint32_t"; type["i32"] = "std::int32_t"
    type["u64"] = "std::uint64_t"; type["i64"] = "std::int64_t"
    type["f32"] = "float";         type["f64"] = "double"
    type["text"] = "TagText";      type["bytes"] = "TagBytes"; type["mark"] = "TagMark"
    print "#pragma once"
    print "// Made by the build from base/tags.txt (cmake/tags.awk): change that file, not this one."
    print ""
    print "#include <cstdint>"
    print ""
    print "#include \"base/wire/tag_type.h\""
    print ""
    print "namespace VRK::KORV::Tag {"
    print ""
    print "using Base::TagBytes;"
    print "using Base::TagMark;"
    print "using Base::TagOf;"
    print "using Base::TagText;"
}
/^[[:space:]]*$/ { next }
/^## / { print ""; print "// ---- " substr($0, 4); next }
/^#/ { next }
{
    name = $1; number = $2; t = $3
    offRange = sub(/!$/, "", t)
    if (!(t in type) || name !~ /^[A-Za-z_][A-Za-z0-9_]*$/ || number == "") {
        print "tags.txt:" NR ": not a tag line: " $0 > "/dev/stderr"
        failed = 1
        exit 1
    }
    comment = $0
    sub(/^[[:space:]]*[^[:space:]]+[[:space:]]+[^[:space:]]+[[:space:]]+[^[:space:]]+[[:space:]]*/, "", comment)
    cpp = "TagOf<" type[t] ">"
    value = offRange ? " = " cpp "::OffRange(" number ")" : "{" number "}"
    line = "inline constexpr " cpp " " name value ";"
    if (comment != "")
        line = line "  // " comment
    print line
}
END {
    if (failed)
        exit 1
    print ""
    print "}  // namespace VRK::KORV::Tag"
    print ""
    print "namespace VRK {"
    print "// Every subsystem reads the dictionary as Tag::Name."
    print "namespace Tag = KORV::Tag;"
    print "}  // namespace VRK"
}
