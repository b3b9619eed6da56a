// Another program for the Windows tests.
//   win32_helper hold FILE   opens FILE as a viewer would (sharing reading
//                            and writing), says "held" on standard output and
//                            keeps it open until its standard input closes
//   win32_helper TEXT        writes TEXT (its one argument, as it arrived) to
//                            the file named by TARVELO_HELPER_OUT
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/console.h"
#include "platform/path_text.h"

int main(int argc, char** argv) {
    using namespace tarvelo::platform;
    const std::vector<std::string> args = CommandLineArguments(argc, argv);
    if (args.size() == 3 && args[1] == "hold") {
        const HANDLE file = ::CreateFileW(PathFromUtf8(args[2]).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 2;
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, nullptr);
        char c;
        DWORD got = 0;
        while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got > 0) {
        }
        ::CloseHandle(file);
        return 0;
    }
    if (args.size() == 2) {
        wchar_t out[MAX_PATH];
        if (::GetEnvironmentVariableW(L"TARVELO_HELPER_OUT", out, MAX_PATH) == 0) return 2;
        std::ofstream(std::filesystem::path(out), std::ios::binary) << args[1];
        return 0;
    }
    return 2;
}
