#pragma once

// The package program, into which each package is appended.
#define IDR_PACKAGE_PROGRAM 100
// The installer, packed when a package folder has no Brevant.exe of its own.
#define IDR_INSTALLER 101
