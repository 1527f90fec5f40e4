// The layer checks link a layer library into a shared object built from this empty file.
