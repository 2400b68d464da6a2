/*
 * Ids of the strings the error boxes load: caption, then messages.
 */
#pragma once

#define IDS_CAPTION 1
#define IDS_DAMAGED 2
#define IDS_EXTRACT_FAILED 3
#define IDS_START_FAILED 4
