// Charging-pile cache (placeholder: holds nothing yet).
#include "data/cache_charge.h"

CacheCharge::CacheCharge() {}

CacheCharge::~CacheCharge() {}
