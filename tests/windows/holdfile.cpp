// SPDX-License-Identifier: GPL-3.0-or-later
// Another program that holds a file open, as a spreadsheet holds the CSV file it shows: opens the
// file given, sharing only what the second argument names ("read", "read-write", or "read-write-delete",
// which lets others do anything with it), then makes the file named third to say so, and keeps the
// first open until it is ended.
#define WIN32_LEAN_AND_MEAN
#include <cstdio>
#include <cwchar>
#include <windows.h>

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 4) {
        std::fputs("usage: holdfile PATH read|read-write|read-write-delete SIGNAL_PATH\n", stderr);
        return 2;
    }
    DWORD share = FILE_SHARE_READ;
    if (std::wcscmp(argv[2], L"read-write") == 0)
        share |= FILE_SHARE_WRITE;
    else if (std::wcscmp(argv[2], L"read-write-delete") == 0)
        share |= FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "holdfile: can't open the file: error %lu\n", GetLastError());
        return 1;
    }
    const HANDLE signal =
        CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (signal == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "holdfile: can't make the signal file: error %lu\n", GetLastError());
        return 1;
    }
    CloseHandle(signal);
    // Held until the test ends the process, which closes the file.
    Sleep(INFINITE);
    CloseHandle(file);
    return 0;
}
