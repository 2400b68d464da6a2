/*
 * Declares the five folder GUIDs that host.cpp defines.
 */
#pragma once
#include "windows.h"

extern const GUID FOLDERID_Desktop, FOLDERID_PublicDesktop, FOLDERID_Programs, FOLDERID_CommonPrograms,
    FOLDERID_ProgramFiles;
