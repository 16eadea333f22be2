.PHONY: build test run
build:
	scripts/build build
test:
	scripts/test
run:
	scripts/run
