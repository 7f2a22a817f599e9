// Writes its arguments (argv[1] onwards), one per line, to the file named by PLENDO_ARGV_OUT:
// written to a temporary name and renamed, so a reader never sees half a list.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const char *out = std::getenv("PLENDO_ARGV_OUT");
    if (!out)
        return 2;
    const std::string tmp = std::string(out) + ".part";
    FILE *f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return 3;
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return std::rename(tmp.c_str(), out) == 0 ? 0 : 4;
}
