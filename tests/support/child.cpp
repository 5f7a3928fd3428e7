/*
 * Runs a child to its end in one call and gathers its exit state and output in a ChildRun; the
 * files are read only after Wait or Kill.
 */
#include "child.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qt {
namespace {
// A file that cannot be opened gives "", just as an empty one does.
std::string Contents(const std::string& path) {
    if (path.empty()) return "";
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

ChildRun RunChild(const std::string& program, const std::vector<std::string>& args,
                  const ChildOptions& options, int patienceMs) {
    ChildRun r;
    Child child;
    r.started = child.Start(program, args, options);
    r.error = child.error();
    if (!r.started) return r;
    if (!child.Wait(patienceMs)) {
        r.hung = true;
        child.Kill();
    }
    r.code = child.exitCode();
    r.signal = child.endingSignal();
    r.out = Contents(options.outPath);
    r.err = Contents(options.errPath);
    return r;
}

}  // namespace qt
