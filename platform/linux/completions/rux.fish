# fish completion for rux.

set -l commands merge add remove info list extract cat test mount set-admin-password help
complete -c rux -f
complete -c rux -n "not __fish_seen_subcommand_from $commands" -a merge -d 'pack files, patterns and folders into a container'
complete -c rux -n "not __fish_seen_subcommand_from $commands" -a add -d 'add files to a container'
complete -c rux -n "not __fish_seen_subcommand_from $commands" -a remove -d 'remove stored files from a container'
complete -c rux -n "not __fish_seen_subcommand_from $commands" -a info -d 'show what the container leaves visible'
complete -c rux -n "not __fish_seen_subcommand_from $commands" -a list -d 'list every stored file'
complete -c rux -n "not __fish_seen_subcommand_from $commands" -a extract -d 'write the stored files into a folder'
complete -c rux -n "not __fish_seen_subcommand_from $commands" -a cat -d 'write one stored file to standard output'
complete -c rux -n "not __fish_seen_subcommand_from $commands" -a test -d 'read and verify the whole container'
complete -c rux -n "not __fish_seen_subcommand_from $commands" -a mount -d 'show the stored files read-only in a folder (FUSE)'
complete -c rux -n "not __fish_seen_subcommand_from $commands" -a set-admin-password -d 'set the password that opens every container'
complete -c rux -n "not __fish_seen_subcommand_from $commands" -a help -d 'show the help of a command'
complete -c rux -n "not __fish_seen_subcommand_from $commands" -l version -d 'show the version'
complete -c rux -n "__fish_seen_subcommand_from help" -a "merge add remove info list extract cat test mount set-admin-password"

complete -c rux -n "__fish_seen_subcommand_from $commands" -s h -l help -d 'show the help and exit'
complete -c rux -n "__fish_seen_subcommand_from $commands" -s v -l verbose -d 'print the status lines'
complete -c rux -n "__fish_seen_subcommand_from $commands" -s q -l quiet -d 'print errors only'
complete -c rux -n "__fish_seen_subcommand_from merge add remove list extract cat test mount set-admin-password" -l password-stdin -d 'read the password from standard input'
complete -c rux -n "__fish_seen_subcommand_from merge add remove list extract cat test mount set-admin-password" -l password-file -r -F -d 'read the password from the first line of FILE'
complete -c rux -n "__fish_seen_subcommand_from list extract cat test mount" -l admin -d 'ask for the admin password'
complete -c rux -n "__fish_seen_subcommand_from list" -s 0 -l null -d 'NUL-separated names only'
complete -c rux -n "__fish_seen_subcommand_from list" -l json -d 'a JSON array of the files'
complete -c rux -n "__fish_seen_subcommand_from cat" -s f -l force -d 'write to a terminal too'
complete -c rux -n "__fish_seen_subcommand_from mount" -s f -l foreground -d 'stay in the foreground'
complete -c rux -n "__fish_seen_subcommand_from set-admin-password" -l new-key -d 'make a new admin key'

complete -c rux -n "__fish_seen_subcommand_from merge" -s r -l recursive -r -F -d 'pack ENTRY and every folder below it'
complete -c rux -n "__fish_seen_subcommand_from add" -s r -l recursive -r -F -d 'add ENTRY and every folder below it'
complete -c rux -n "__fish_seen_subcommand_from add" -l replace -d 'a file of a stored name takes its place'
complete -c rux -n "__fish_seen_subcommand_from add" -l hidden -d 'add hidden files and folders too'
complete -c rux -n "__fish_seen_subcommand_from merge" -l name -x -d 'display name'
complete -c rux -n "__fish_seen_subcommand_from merge" -l hide -x -a 'name count names sizes' -d 'hide from the header'
complete -c rux -n "__fish_seen_subcommand_from merge" -l seal -d 'encrypt and authenticate names, sizes and contents (the default)'
complete -c rux -n "__fish_seen_subcommand_from merge" -l scrambled -d 'write the older kind, not encrypted'
complete -c rux -n "__fish_seen_subcommand_from merge" -l hidden -d 'pack hidden files and folders too'
complete -c rux -n "__fish_seen_subcommand_from merge" -l remove-sources -d 'remove the originals once the container is read back'
complete -c rux -n "__fish_seen_subcommand_from merge extract" -l overwrite -d 'replace without asking'
complete -c rux -n "__fish_seen_subcommand_from extract" -l skip-existing -d 'keep existing files without asking'
complete -c rux -n "__fish_seen_subcommand_from merge add remove info list extract cat test mount" -F
