#!/usr/bin/perl
# Turns `tmux capture-pane -p -e` output into one line per cell: row, column, the glyph's code point in hex,
# foreground, background and flags. Colours are 0-255 numbers, #rrggbb or "d" (the terminal's default);
# flags are letters: b bold, u underline, r reverse, k blink, or "-" for none.
use strict;
use warnings;
binmode STDIN, ':encoding(UTF-8)';

my ($fg, $bg, %flag) = ('d', 'd');
sub reset_all { ($fg, $bg, %flag) = ('d', 'd'); }

sub apply {
    my @codes = map { $_ eq '' ? 0 : $_ } split /;/, shift, -1;
    @codes = (0) unless @codes;
    while (@codes) {
        my $code = shift @codes;
        if ($code == 0) { reset_all(); }
        elsif ($code == 1) { $flag{b} = 1; }
        elsif ($code == 4) { $flag{u} = 1; }
        elsif ($code == 5) { $flag{k} = 1; }
        elsif ($code == 7) { $flag{r} = 1; }
        elsif ($code == 22) { delete $flag{b}; }
        elsif ($code == 24) { delete $flag{u}; }
        elsif ($code == 25) { delete $flag{k}; }
        elsif ($code == 27) { delete $flag{r}; }
        elsif ($code >= 30 && $code <= 37) { $fg = $code - 30; }
        elsif ($code >= 40 && $code <= 47) { $bg = $code - 40; }
        elsif ($code >= 90 && $code <= 97) { $fg = $code - 90 + 8; }
        elsif ($code >= 100 && $code <= 107) { $bg = $code - 100 + 8; }
        elsif ($code == 39) { $fg = 'd'; }
        elsif ($code == 49) { $bg = 'd'; }
        elsif ($code == 38 || $code == 48) {
            my $kind = shift @codes // 0;
            my $value;
            if ($kind == 5) { $value = shift @codes; }
            elsif ($kind == 2) { $value = sprintf '#%02x%02x%02x', splice(@codes, 0, 3); }
            if ($code == 38) { $fg = $value; } else { $bg = $value; }
        }
    }
}

my $row = 0;
while (my $line = <STDIN>) {
    chomp $line;
    my $column = 0;
    while (length $line) {
        if ($line =~ s/^\e\[([0-9;]*)m//) { apply($1); next; }
        if ($line =~ s/^\e[^a-zA-Z]*[a-zA-Z]//) { next; }
        my $char = substr $line, 0, 1, '';
        my $flags = join('', sort keys %flag) || '-';
        printf "%d %d %04x %s %s %s\n", $row, $column, ord $char, $fg, $bg, $flags;
        ++$column;
    }
    ++$row;
}
