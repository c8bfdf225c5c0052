#pragma once
// The plug-in kit: everything a plug-in built on it uses.
#include "plugins/api/zrdriver.h"
#include "plugins/api/zrtick.h"
#include "plugins/kit/clamp.h"
#include "plugins/kit/debounce.h"
#include "plugins/kit/errors.h"
#include "plugins/kit/filewrite.h"
#include "plugins/kit/hoststatus.h"
#include "plugins/kit/info.h"
#include "plugins/kit/module.h"
#include "plugins/kit/readers.h"
#include "plugins/kit/resources.h"
#include "plugins/kit/utf8.h"
