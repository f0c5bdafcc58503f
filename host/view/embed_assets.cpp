// Build tool: writes a C++ source that holds text files (the replay page's
// template and script, and the three.js files it inlines) as arrays of
// string pieces, so that channel-host writes a page without reading any
// file at run time.
//
//   embed_assets OUT.cpp NAME FILE [NAME FILE]...
//
// Each NAME becomes `const chost::ViewText chost::NAME`. A script that holds
// "</script" could not be inlined into a page, and is refused.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Short of the 65,536 characters a compiler must accept in one literal.
constexpr size_t kPieceBytes = 60000;
constexpr const char* kDelimiter = "view";

bool Fail(const std::string& message) {
    fprintf(stderr, "embed_assets: %s\n", message.c_str());
    return false;
}

bool Embed(std::ostream& out, const std::string& name, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(path + ": cannot read");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    if (bytes.find(std::string(")") + kDelimiter + "\"") != std::string::npos)
        return Fail(path + ": holds the literal's delimiter");
    std::string lower = bytes;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".js") == 0 && lower.find("</script") != std::string::npos)
        return Fail(path + ": holds \"</script\" and cannot be inlined");
    out << "namespace {\nconst char* const k" << name << "Pieces[] = {\n";
    size_t count = 0;
    for (size_t at = 0; at < bytes.size(); ++count) {
        size_t end = std::min(bytes.size(), at + kPieceBytes);
        // Never inside a UTF-8 sequence, which would leave the source file
        // with broken characters.
        while (end < bytes.size() && end > at + 1 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
        out << "R\"" << kDelimiter << "(" << bytes.substr(at, end - at) << ")" << kDelimiter << "\",\n";
        at = end;
    }
    if (count == 0) out << "\"\",\n", count = 1;
    out << "};\n}  // namespace\nconst ViewText " << name << " = {k" << name << "Pieces, " << count << ", "
        << bytes.size() << "};\n\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        fprintf(stderr, "usage: embed_assets OUT.cpp NAME FILE [NAME FILE]...\n");
        return 2;
    }
    std::ostringstream out;
    out << "// Written by embed_assets at build time; do not edit.\n#include \"view_assets.h\"\n\nnamespace chost "
           "{\n\n";
    for (int i = 2; i < argc; i += 2) {
        if (!Embed(out, argv[i], argv[i + 1])) return 1;
    }
    out << "}  // namespace chost\n";
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) {
        fprintf(stderr, "embed_assets: %s: cannot write\n", argv[1]);
        return 1;
    }
    return 0;
}
