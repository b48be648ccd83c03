#!/bin/sh
# A browser for sign-in tests ($BROWSER): opens the address and follows its redirects, as a
# browser already signed in at the provider does, down to the game's loopback answer.
exec curl -s -o /dev/null -L --max-time 20 "$1"
