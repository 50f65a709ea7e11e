#!/bin/sh
# Runs the app as WebKitWebDriver starts it and writes its exit status to $VANTREL_EXIT_FILE.
app="$(dirname "$0")/../../build/bin/vantrel"
"$app" "$@"
status=$?
echo "$status" > "$VANTREL_EXIT_FILE"
exit "$status"
