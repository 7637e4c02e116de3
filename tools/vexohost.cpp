// vexohost: the host's files in a readable text form and back.
//
//   vexohost text [KIND] FILE                       the text form of FILE
//   vexohost build KIND TEXT OUT [--base FILE]      OUT from the text form TEXT
//   vexohost fields KIND                            the named fields of KIND
//   vexohost kinds                                  the kinds of file
//
// KIND is judged by the file's name when it is left out of "text". TEXT may
// be "-" for the standard input. "build" starts from zero bytes, or from the
// bytes of the --base file (which may be OUT itself).
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "door/host_record_fields.h"

namespace {

int usage() {
    std::cerr << "usage: vexohost text [KIND] FILE\n"
                 "       vexohost build KIND TEXT OUT [--base FILE]\n"
                 "       vexohost fields KIND\n"
                 "       vexohost kinds\n";
    return 2;
}

bool read_file(const std::string& path, std::string& out) {
    if (path == "-") {
        out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

const HostFileKind* kind_named(const std::string& name) {
    const HostFileKind* kind = find_host_file_kind(name);
    if (kind == nullptr) std::cerr << "vexohost: unknown kind '" << name << "' (see vexohost kinds)\n";
    return kind;
}

int show_text(const HostFileKind* kind, const std::string& path) {
    if (kind == nullptr) return 1;
    std::string raw;
    if (!read_file(path, raw)) {
        std::cerr << "vexohost: cannot read " << path << "\n";
        return 1;
    }
    std::cout << host_file_text(*kind, std::vector<std::uint8_t>(raw.begin(), raw.end()));
    return 0;
}

int build(const std::vector<std::string>& args) {
    std::string base;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--base") {
            if (i + 1 == args.size()) return usage();
            base = args[++i];
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.size() != 3) return usage();
    const HostFileKind* kind = kind_named(rest[0]);
    if (kind == nullptr) return 1;

    std::string text, start;
    if (!read_file(rest[1], text)) {
        std::cerr << "vexohost: cannot read " << rest[1] << "\n";
        return 1;
    }
    if (!base.empty() && !read_file(base, start)) {
        std::cerr << "vexohost: cannot read " << base << "\n";
        return 1;
    }
    std::vector<std::uint8_t> bytes(start.begin(), start.end());
    std::string error;
    if (!host_file_build(*kind, text, bytes, error)) {
        std::cerr << rest[1] << ": " << error << "\n";
        return 1;
    }
    std::ofstream out(rest[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << "vexohost: cannot write " << rest[2] << "\n";
        return 1;
    }
    return 0;
}

int show_fields(const HostFileKind* kind) {
    if (kind == nullptr) return 1;
    std::cout << "# " << kind->name << ": " << kind->record_size << "-byte "
              << (kind->index_list ? "entries" : kind->many_records ? "records" : "record") << "\n";
    for (const HostField& f : kind->fields)
        std::cout << f.name << " offset " << f.offset << " " << field_type_name(f.type) << " width " << f.width << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string command = args[0];
    args.erase(args.begin());

    if (command == "text") {
        if (args.size() == 1) {
            const HostFileKind* kind = host_file_kind_for(args[0]);
            if (kind == nullptr) {
                std::cerr << "vexohost: cannot tell the kind of " << args[0] << " by its name; give the kind\n";
                return 1;
            }
            return show_text(kind, args[0]);
        }
        if (args.size() == 2) return show_text(kind_named(args[0]), args[1]);
        return usage();
    }
    if (command == "build") return build(args);
    if (command == "fields" && args.size() == 1) return show_fields(kind_named(args[0]));
    if (command == "kinds" && args.empty()) {
        for (const HostFileKind& k : host_file_kinds()) std::cout << k.name << "\n";
        return 0;
    }
    return usage();
}
