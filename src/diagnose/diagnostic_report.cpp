/*
 * Builds a plain-text diagnostic report, in Portuguese, and can write it to a file. One ReportText
 * passes through the sections in a fixed order: build, route, game folder, path to the server, end
 * of the log. A section that meets an unreadable key, route or log writes the reason as a line, so
 * the sections after it still appear. Only writing the file reports failure to the caller.
 */
#include "diagnose/diagnostic_report.h"

#include <fstream>

#include "base/durable_file.h"
#include "base/minisign.h"
#include "base/utf8_path.h"
#include "diagnose/game_folder_state.h"
#include "diagnose/path_check.h"
#include "diagnose/report_text.h"
#include "diagnose/server_route.h"
#include "diagnose/system_description.h"
#include "net/http_log.h"
#include "update/game_folder.h"

namespace velmor::diagnose {

namespace {

void add_build(ReportText& report, const ReportInputs& inputs) {
    report.heading("Launcher");
    // Splits the text at its line breaks. The last piece has no break after it: end is then npos,
    // substr takes all that is left, and the condition ends the loop. "a\nb" gives "a" and "b"; an
    // empty text gives one empty line.
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = inputs.about.find('\n', start);
        report.line(inputs.about.substr(start, end - start));
    }
    report.line("servidor de atualização: " + net::url_for_log(inputs.server.base_url));
    report.line("versão no navegador: " + net::url_for_log(inputs.server.web_url));
    if (inputs.server.release_keys.empty()) {
        report.line("assinatura das versões: desligada (nenhuma chave de release embutida)");
    } else {
        report.line("assinatura das versões: exigida");
        for (const std::string& key : inputs.server.release_keys) {
            const auto read = minisign::read_public_key(key);
            report.line("  chave de release " +
                        (read ? minisign::key_id_text(read->id) : "ilegível: " + read.error()));
        }
    }
    report.line("arquivo de CAs: " + (inputs.server.ca_file.empty()
                                          ? std::string("nenhum (só o repositório do sistema)")
                                          : inputs.server.ca_file));
    report.line("sistema: " + system_description());
}

void add_route(ReportText& report, const ReportInputs& inputs) {
    report.heading("Rota até o servidor de atualização");
    auto route = route_to_server(inputs.server.base_url, inputs.environment);
    report.line(route ? route->description : route.error());
}

void add_lines(ReportText& report, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        report.line(line);
}

// The last `bytes` bytes of a file, from the start of a line when the file is longer.
Result<std::string> read_file_end(const std::filesystem::path& path, std::size_t bytes) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return fail("não pode ser aberto");
    const auto size = static_cast<std::uint64_t>(file.tellg());
    // Only the end is read, so a long log costs no more memory than a short one: with 100 bytes in
    // the file and a limit of 30, reading starts at 70. A file within the limit is read from 0 and
    // keeps its first line.
    const std::uint64_t start = size > bytes ? size - bytes : 0;
    file.seekg(static_cast<std::streamoff>(start));
    std::string text(static_cast<std::size_t>(size - start), '\0');
    // A file that shrank after its size was taken gives fewer bytes than asked for, and that
    // counts as a failure.
    if (!file.read(text.data(), static_cast<std::streamsize>(text.size())))
        return fail("leitura interrompida");
    if (start > 0) {
        // The first line read began before what was read.
        const std::size_t first_end = text.find('\n');
        // Without a line break the whole piece lies inside one line, so nothing of it is kept.
        text.erase(0, first_end == std::string::npos ? text.size() : first_end + 1);
    }
    return text;
}

void add_log(ReportText& report, const ReportInputs& inputs) {
    report.heading("Fim do registro do launcher");
    if (!inputs.log_file) {
        report.line("(nenhum registro: a pasta do registro não pode ser nomeada)");
        return;
    }
    report.line("arquivo: " + utf8_of(*inputs.log_file));
    std::error_code error;
    // With the error code given, a check that fails does not throw and cost the reader the whole
    // report.
    if (!std::filesystem::exists(*inputs.log_file, error)) {
        report.line("(ainda não existe)");
        return;
    }
    auto end_of_log = read_file_end(*inputs.log_file, kLogTailBytes);
    if (!end_of_log) {
        report.line("ilegível: " + end_of_log.error());
    } else {
        const std::string tail = log_tail(end_of_log.value(), kLogTailLines, kLogTailBytes);
        // Unlike the loop in add_build, this one stops at the end of the text, so a final line
        // break adds no empty line: "a\nb\n" gives two lines, and an empty tail gives none.
        for (std::size_t start = 0, end = 0; start < tail.size(); start = end + 1) {
            end = tail.find('\n', start);
            report.line(tail.substr(start, end - start));
            if (end == std::string::npos) break;
        }
    }
}

}  // namespace

std::string diagnostic_report(const ReportInputs& inputs) {
    ReportText report;
    report.line("Relatório de diagnóstico do launcher VelmorOT");
    report.line("gerado em " + utc_time_text(inputs.now));
    add_build(report, inputs);
    add_route(report, inputs);
    const update::GameFolder folder(inputs.game_folder);
    report.heading("Pasta do jogo");
    add_lines(report, describe_game_folder(folder));
    report.heading("Caminho até o servidor de atualização");
    add_lines(report, check_path_to_server(inputs.server, folder, inputs.environment));
    add_log(report, inputs);
    return report.finish();
}

// The steps depend on their order: commit is reached only once the whole report has been written
// and synced. The first step that fails ends the call, and its error carries the destination's
// name.
Result<void> write_report(const std::filesystem::path& destination, const ReportInputs& inputs) {
    const std::string prefix = "gravar " + utf8_of(destination) + ": ";
    auto file = DurableFile::create_beside(destination, 0644);
    if (!file) return fail(prefix + file.error());
    if (auto written = file->write(diagnostic_report(inputs)); !written)
        return fail(prefix + written.error());
    if (auto synced = file->sync(); !synced) return fail(prefix + synced.error());
    if (auto committed = file->commit(); !committed) return fail(prefix + committed.error());
    return success();
}

}  // namespace velmor::diagnose
