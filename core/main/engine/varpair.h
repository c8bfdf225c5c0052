#pragma once
// Variable pairs are shared with the internal drivers, which add variables
// to the pair of the command that they run.
#include "core/drivers/varpair.h"
