// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>

#include <cstddef>

namespace platform {

// Gives the heap pages freed by now back to the system. The heap otherwise keeps them for the
// next allocation, and a program that sits in the tray for months rarely makes one that large.
void ReturnFreedHeap();

// Drops this process's copies of the read-only pages (code and constants) of the loaded libraries
// whose file names start with one of the stems ("libcurl" matches libcurl.so.4 and
// libcurl-gnutls.so.4, not libcurlpp.so). Nothing is lost: those pages are exact copies of the
// library files, and the next use of the library maps them again from the system's file cache,
// at the cost of a page fault each. Pages a library ever wrote (relocations, data) stay, and so
// does the page of its program headers, which every walk over the loaded objects reads. Nothing
// is done while a debugger is attached: its breakpoints live in such pages.
// Returns the bytes of address space given up (resident or not).
std::size_t ReleaseLibraryCode(const QStringList &stems);

// The same for the program's own executable: its code for start-up, the windows and the calls
// is mapped again from the file as the next click or call runs it.
std::size_t ReleaseProgramCode();

} // namespace platform
