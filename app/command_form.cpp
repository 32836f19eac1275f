#include "app/command_form.h"

#include <sys/stat.h>

#include <cstring>

#include "app/command_line.h"
#include "app/options.h"

namespace nimbrel {

CommandForm commandForm(int argc, char** argv, std::vector<std::string>& files)
{
    files.clear();
    const bool afterDashes = argc > 1 && std::strcmp(argv[1], "--") == 0;
    const std::string text = argumentText(argc, argv);
    if (!afterDashes && text.empty())
        return CommandForm::Window;
    struct stat st;
    if (argc > 2 && !afterDashes && !isOption(argv[1]) && ::lstat(text.c_str(), &st) == 0) {
        files.push_back(text);
        return CommandForm::Files;
    }
    Options options;
    parseOptions(argc, argv, options);
    if (!options.given.empty())
        return CommandForm::Options;
    files = options.operands;
    return CommandForm::Files;
}

}  // namespace nimbrel
