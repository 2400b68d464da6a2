#pragma once

// The package program, into which each package is appended.
#define IDR_PACKAGE_PROGRAM 100
