#pragma once

namespace library_cleaner {}
