// Every bench program runs in an application home of its own, made before
// main and removed at exit: whatever it stores never reaches the user's
// real home, and no run finds what an earlier one left.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct BenchHome {
    std::filesystem::path root;
    BenchHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvex-bench-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();  // no private home: better no figures than the user's home
        }
        root = pattern;
        // Read by the home when first asked for; setting the home itself
        // here could run before that file's own statics are made.
        ::setenv("CORVEX_HOME", root.c_str(), 1);
    }
    ~BenchHome() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

const BenchHome gHome;

}  // namespace
