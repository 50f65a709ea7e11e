#!/bin/sh
# Runs the app as WebKitWebDriver starts it and, once it has reaped the app,
# writes its exit status to $VANTREL_EXIT_FILE (whole, through a rename).
app="$(dirname "$0")/../../build/bin/vantrel"
"$app" "$@"
status=$?
echo "$status" > "$VANTREL_EXIT_FILE.part"
mv "$VANTREL_EXIT_FILE.part" "$VANTREL_EXIT_FILE"
exit "$status"
