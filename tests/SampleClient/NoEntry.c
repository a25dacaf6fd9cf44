/* A shared library without the provider entry point. */
int brel_run_no_entry(void) { return 0; }
