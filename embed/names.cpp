// The naming rules of the generated sources: identifiers from file names,
// and which names C or C++ cannot take.
#include "embed.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

namespace {

bool is_identifier_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Sorted, for binary search. C23's keywords are included: newer compilers
// default to it, and an array named "true" or "typeof" would not compile.
const char *const kCKeywords[] = {
    "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex", "_Decimal128", "_Decimal32", "_Decimal64",
    "_Generic", "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local", "alignas", "alignof", "auto", "bool",
    "break", "case", "char", "const", "constexpr", "continue", "default", "do", "double", "else", "enum", "extern",
    "false", "float", "for", "goto", "if", "inline", "int", "long", "nullptr", "register", "restrict", "return",
    "short", "signed", "sizeof", "static", "static_assert", "struct", "switch", "thread_local", "true", "typedef",
    "typeof", "typeof_unqual", "union", "unsigned", "void", "volatile", "while"};

const char *const kCxxKeywords[] = {
    "and", "and_eq", "asm", "bitand", "bitor", "catch", "char16_t", "char32_t", "char8_t", "class", "co_await",
    "co_return", "co_yield", "compl", "concept", "const_cast", "consteval", "constinit", "decltype", "delete",
    "dynamic_cast", "explicit", "export", "friend", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "operator", "or", "or_eq", "private", "protected", "public", "reinterpret_cast", "requires", "static_cast",
    "template", "this", "throw", "try", "typeid", "typename", "using", "virtual", "wchar_t", "xor", "xor_eq"};

template <size_t N>
bool listed(const char *const (&words)[N], const std::string &name) {
    return std::binary_search(std::begin(words), std::end(words), name,
                              [](const std::string &a, const std::string &b) { return a < b; });
}

}  // namespace

std::string file_name(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string c_characters(const std::string &text) {
    std::string out;
    bool in_sequence = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += is_identifier_char(c) ? c : '_';
            in_sequence = false;
        } else if (byte >= 0xC0 || !in_sequence) {
            // A lead byte (or a stray continuation byte) starts a character.
            out += '_';
            in_sequence = true;
        }
    }
    return out;
}

std::string upper_case(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool valid_prefix(const std::string &prefix) {
    return std::all_of(prefix.begin(), prefix.end(), is_identifier_char) && (prefix.empty() || !is_digit(prefix[0]));
}

std::string derive_identifier(const std::string &prefix, const std::string &path) {
    const std::string name = file_name(path);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string id = prefix + c_characters(stem);
    if (!id.empty() && is_digit(id[0])) {
        id.insert(0, "_");
    }
    return id;
}

bool writable_in_quotes(const std::string &text) {
    for (const char c : text) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

NameKind classify_name(const std::string &name) {
    if (name.empty() || !valid_prefix(name)) {
        return NameKind::not_identifier;
    }
    if (listed(kCKeywords, name)) {
        return NameKind::c_keyword;
    }
    return listed(kCxxKeywords, name) ? NameKind::cxx_keyword : NameKind::usable;
}

namespace {

// Why name, given to image, cannot name an array, or empty.
std::string name_refusal(const NamedImage &image) {
    const std::string quoted = "\"" + image.image + "\"";
    switch (classify_name(image.name)) {
    case NameKind::not_identifier:
        return quoted + " gives \"" + image.name + "\", which is not a C identifier";
    case NameKind::c_keyword:
        return quoted + " gives the identifier " + image.name + ", a C keyword, which cannot name an array";
    case NameKind::cxx_keyword:
    case NameKind::usable:
        break;
    }
    return std::string();
}

std::string umbrella_refusal_of(const std::string &header) {
    if (file_name(header).empty() || !writable_in_quotes(header)) {
        return "header \"" + header + "\" cannot be written in #include (no file name, or a quote, backslash or control character)";
    }
    return std::string();
}

std::string clash(const std::string &first, const std::string &second, const std::string &name) {
    return "\"" + first + "\" and \"" + second + "\" both define " + name;
}

}  // namespace

std::vector<std::string> image_names(const std::string &name, const Layout &layout) {
    const std::string macro = upper_case(name);
    std::vector<std::string> names = {name};
    if (layout.lvgl != 0) {
        names.push_back(name + "_dsc");
    }
    for (const char *suffix : {"_WIDTH", "_HEIGHT", "_SIZE", "_BYTE_ORDER"}) {
        names.push_back(macro + suffix);
    }
    if (layout.little_endian) {
        names.push_back(macro + "_PIXELS");
    }
    names.push_back("PIXFOLD_IMAGE_" + macro + "_H");
    return names;
}

std::vector<std::string> umbrella_names(const std::string &header) {
    return {upper_case(derive_identifier("", header)) + "_FOREACH",
            "PIXFOLD_HEADER_" + upper_case(c_characters(file_name(header))) + "_H"};
}

std::vector<std::string> batch_refusals(const std::vector<NamedImage> &images, const Layout &layout,
                                        const std::string &umbrella, std::string *umbrella_refusal) {
    std::vector<std::string> refusals(images.size());
    // Every name defined so far, to who defines it: an image's index, or
    // images.size() for the umbrella header.
    std::map<std::string, size_t> owners;
    const size_t header = images.size();
    const auto owner_name = [&](size_t k) { return k == header ? umbrella : images[k].image; };
    if (!umbrella.empty()) {
        *umbrella_refusal = umbrella_refusal_of(umbrella);
        for (const std::string &name : umbrella_names(umbrella)) {
            owners.emplace(name, header);
        }
    }
    for (size_t i = 0; i < images.size(); i++) {
        refusals[i] = name_refusal(images[i]);
        if (!refusals[i].empty()) {
            continue;
        }
        for (const std::string &name : image_names(images[i].name, layout)) {
            const auto [other, fresh] = owners.emplace(name, i);
            if (!fresh) {
                // Both are told, each naming the other; the first clash of each stands.
                const std::string text = clash(owner_name(other->second), images[i].image, name);
                refusals[i] = text;
                std::string &first = other->second == header ? *umbrella_refusal : refusals[other->second];
                if (first.empty()) {
                    first = text;
                }
                break;
            }
        }
    }
    return refusals;
}

std::string cxx_keyword_warning(const NamedImage &image) {
    if (classify_name(image.name) != NameKind::cxx_keyword) {
        return std::string();
    }
    return "\"" + image.image + "\" gives the identifier " + image.name +
           ", a C++ keyword: its header cannot be included from C++";
}
