// Data provider facade (placeholder: no cache and no worker behind it yet; lends nothing).
#include "data/data_provider.h"

CDataProvider::CDataProvider() {}

CDataProvider::~CDataProvider() {}

int CDataProvider::plugin_notify(void*, CDataProviderNotify_t) { return 0; }

int CDataProvider::start() { return 0; }

int CDataProvider::stop() { return 0; }

int CDataProvider::prepare_begin() { return 0; }

int CDataProvider::prepare_map(int, const GeoRect_t*) { return 0; }

int CDataProvider::prepare_poi(const GeoRect_t*) { return 0; }

int CDataProvider::prepare_end() { return 0; }

int CDataProvider::request_begin() { return 0; }

int CDataProvider::request_map(int, const GeoRect_t*, std::list<CMapIterObj_t>*) { return 0; }

int CDataProvider::request_poi(const GeoRect_t*, std::list<CPoiIterObj_t>*) { return 0; }

int CDataProvider::request_end() { return 0; }

int CDataProvider::release_begin() { return 0; }

int CDataProvider::release_db(std::list<CMapIterObj_t>*) { return 0; }

int CDataProvider::release_db(std::list<CPoiIterObj_t>*) { return 0; }

int CDataProvider::release_end() { return 0; }

int CDataProvider::drop_cache() { return 0; }
